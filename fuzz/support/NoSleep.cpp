// The link's polling waits 10 ms between empty polls; under the fuzzer the
// replies are all there at once, so the waits only slow it down. The targets
// are linked with --wrap for QThread::msleep, which lands here.
extern "C" void __wrap__ZN7QThread6msleepEm(unsigned long) {}
