// How many CPUs a process may run on, for the code that shares its work between threads: the
// data pipeline, the trail search and the sampling engine.
#pragma once

namespace spn {

// The number of CPUs this process may run on (its affinity), at least 1; 1 where threads are
// not started (the page's WebAssembly).
unsigned available_cpus();

} // namespace spn
