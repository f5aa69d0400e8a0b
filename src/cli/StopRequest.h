#pragma once

// Ctrl-C (SIGINT) and SIGTERM as a request to stop, for the commands that
// run until told: polled from the event loop, as a signal handler may only set a flag.
class StopRequest
{
public:
    static void install();
    static bool pending();
};
