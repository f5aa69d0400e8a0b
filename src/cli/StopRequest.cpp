/*
 * Latches SIGINT or SIGTERM in one flag, which pending() reads and no code here clears.
 */
#include "cli/StopRequest.h"

#include <csignal>

namespace
{

volatile std::sig_atomic_t s_stop = 0;

void requestStop(int)
{
    s_stop = 1;
}

} // namespace

void StopRequest::install()
{
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
}

bool StopRequest::pending()
{
    return s_stop != 0;
}
