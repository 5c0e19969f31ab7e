// The Python module spn (module.hpp): its parts, and what the module says of itself.
#include "python/module.hpp"

PYBIND11_MODULE(spn, m) {
    m.doc() = "The study library of spn from Python: networks, traces, the S-box's and the "
              "P-box's tables, trails, the last-round and full attacks, avalanche and the key "
              "searches. Each result is the dictionary of spnlab's --json, with its keys and "
              "values; blocks travel as NumPy arrays, and a value that is not one is refused "
              "with spnlab's words, as a ValueError.";
    m.attr("__version__") = SPN_VERSION;
    // The blocks of the networks of at most 16 bits; wider networks' are uint64 (Network.dtype).
    m.attr("block_dtype") = pybind11::dtype::of<spn::small_block>();
    spnpy::add_networks(m);
    spnpy::add_blocks(m);
    spnpy::add_tables(m);
    spnpy::add_cryptanalysis(m);
    spnpy::add_searches(m);
}
