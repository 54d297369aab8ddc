#pragma once

#include <sched.h>

// Confines the process to the first `threads` processors it may run on, as
// on a machine with that many; call it before the first parallel loop,
// which sizes the worker pool. False when there are fewer.
inline bool confineTo(int threads)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < threads; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    return taken == threads && sched_setaffinity(0, sizeof chosen, &chosen) == 0;
}
