#include "spn/cpus.hpp"

#ifndef __EMSCRIPTEN__
#include <sched.h>
#include <unistd.h>
#endif

namespace spn {

unsigned available_cpus() {
#ifdef __EMSCRIPTEN__
    return 1;
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
    // More CPUs than the set can hold: the ones on line.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 1 ? static_cast<unsigned>(online) : 1;
#endif
}

} // namespace spn
