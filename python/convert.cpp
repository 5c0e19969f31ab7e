// Python's arguments as the study library's values, and the results library's JSON as Python
// objects (module.hpp).
#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <unordered_map>

#include "python/module.hpp"
#include "results/values.hpp"
#include "study/keygen.hpp"

namespace spnpy {

void refuse(const std::string &message) {
    throw py::value_error(message);
}

void refuse_wide(const network_object &n, const char *why) {
    if (!spn::exact_width(n.net)) {
        refuse(n.label + ": " + std::to_string(n.net.width) + "-bit blocks: " + why);
    }
}

namespace {

using value_t = results::json::value_t;

// A dictionary key as Python text, made once for each name: results use a few dozen names,
// and a dictionary hashes a string made once only once.
PyObject *key_text(const std::string &name) {
    static std::unordered_map<std::string, PyObject *> made;
    const auto found = made.find(name);
    if (found != made.end()) {
        return found->second;
    }
    PyObject *text = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
    if (text == nullptr) {
        throw py::error_already_set();
    }
    PyUnicode_InternInPlace(&text);
    made.emplace(name, text); // kept for the module's life
    return text;
}

// The keys of the objects of one list, which are most often the same names in the same order
// (a list of candidates, of steps): each name and its Python text as the last object had them,
// so that the next finds its keys by comparing names rather than looking them up.
struct list_keys {
    std::vector<const std::string *> names;
    std::vector<PyObject *> texts;
};

PyObject *object_of(const results::json &j, list_keys *keys = nullptr);

// The Python text of the k-th key of an object of a list, name.
PyObject *listed_key(list_keys *keys, std::size_t k, const std::string &name) {
    if (keys == nullptr) {
        return key_text(name);
    }
    if (k < keys->names.size() && *keys->names[k] == name) {
        keys->names[k] = &name;
        return keys->texts[k];
    }
    PyObject *text = key_text(name);
    if (k >= keys->names.size()) {
        keys->names.resize(k + 1);
        keys->texts.resize(k + 1);
    }
    keys->names[k] = &name;
    keys->texts[k] = text;
    return text;
}

// A new reference to the Python object of j, or null with Python's error set; keys, for an
// object of a list, the keys of the list's objects before it.
PyObject *object_of(const results::json &j, list_keys *keys) {
    switch (j.type()) {
    case value_t::null:
    case value_t::discarded:
    case value_t::binary:
        Py_RETURN_NONE;
    case value_t::boolean:
        return PyBool_FromLong(j.get<bool>() ? 1 : 0);
    case value_t::number_integer:
        return PyLong_FromLongLong(j.get<std::int64_t>());
    case value_t::number_unsigned:
        return PyLong_FromUnsignedLongLong(j.get<std::uint64_t>());
    case value_t::number_float:
        return PyFloat_FromDouble(j.get<double>());
    case value_t::string: {
        const std::string &s = j.get_ref<const std::string &>();
        return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
    }
    case value_t::array: {
        PyObject *list = PyList_New(static_cast<Py_ssize_t>(j.size()));
        if (list == nullptr) {
            return nullptr;
        }
        Py_ssize_t i = 0;
        list_keys names;
        for (const results::json &item : j) {
            PyObject *value = object_of(item, &names);
            if (value == nullptr) {
                Py_DECREF(list);
                return nullptr;
            }
            PyList_SET_ITEM(list, i++, value); // takes the reference
        }
        return list;
    }
    case value_t::object: {
        PyObject *dict = PyDict_New();
        if (dict == nullptr) {
            return nullptr;
        }
        std::size_t k = 0;
        for (const auto &[name, item] : j.items()) {
            PyObject *value = object_of(item);
            if (value == nullptr || PyDict_SetItem(dict, listed_key(keys, k++, name), value) != 0) {
                Py_XDECREF(value);
                Py_DECREF(dict);
                return nullptr;
            }
            Py_DECREF(value);
        }
        return dict;
    }
    }
    Py_RETURN_NONE;
}

} // namespace

bool unsigned_of(const py::handle &value, std::uint64_t *v) {
    // True and False, Python's or NumPy's, are no numbers here.
    if (PyBool_Check(value.ptr()) ||
        std::strcmp(Py_TYPE(value.ptr())->tp_name, "numpy.bool_") == 0 ||
        !PyIndex_Check(value.ptr())) {
        return false;
    }
    PyObject *index = PyNumber_Index(value.ptr());
    if (index == nullptr) {
        PyErr_Clear();
        return false;
    }
    const unsigned long long n = PyLong_AsUnsignedLongLong(index);
    Py_DECREF(index);
    if (PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return false;
    }
    *v = n;
    return true;
}

namespace {

std::string text_of(const py::handle &value) {
    return py::str(value).cast<std::string>();
}

std::string hex_of(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

std::string width_words(const network_object &n) {
    return std::to_string(n.net.width) + "-bit blocks of " + n.label;
}

// The n blocks of type T at v into blocks: the index of the first that is negative or above
// mask, or n when all are blocks. A copy and a check that the compiler vectorises, and a
// second pass only when some value is not a block.
template <typename T> bool is_block(T v, std::uint64_t mask) {
    if constexpr (std::is_signed_v<T>) {
        if (v < 0) {
            return false;
        }
    }
    return static_cast<std::uint64_t>(v) <= mask;
}

template <typename T>
std::size_t copy_blocks(const T *v, std::size_t n, std::uint64_t mask,
                        std::vector<spn::block> &blocks) {
    blocks.assign(v, v + n); // a negative one as 2^64 + v
    T low = 0;
    T high = 0;
    for (std::size_t i = 0; i < n; ++i) {
        low = std::min(low, v[i]);
        high = std::max(high, v[i]);
    }
    if (low >= 0 && static_cast<std::uint64_t>(high) <= mask) {
        return n;
    }
    std::size_t i = 0;
    while (is_block(v[i], mask)) {
        ++i;
    }
    return i;
}

} // namespace

py::object to_python(const results::json &j) {
    PyObject *o = object_of(j);
    if (o == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(o);
}

namespace {

// A real cipher's master key: its hexadecimal digits as text, as spnlab's --key takes them
// (two a byte, an optional 0x first), or an int of at most the key's bits; into master, the
// most significant byte first.
void master_key_of(const network_object &n, const py::object &key,
                   std::uint8_t master[spn::max_master_key_bytes]) {
    const spn::key_schedule schedule = n.net.schedule;
    const unsigned bytes = spn::master_key_bytes(schedule);
    std::string why;
    if (PyUnicode_Check(key.ptr())) {
        if (!spn::parse_master_key(key.cast<std::string>(), schedule, master, &why)) {
            refuse(n.label + ": " + why);
        }
        return;
    }
    const std::string not_key = n.label + ": " + text_of(key) + " is not a master key: the " +
                                spn::schedule_name(schedule) + " key is " +
                                std::to_string(2 * bytes) + " hexadecimal digits as text, or an " +
                                "int of at most " + std::to_string(8 * bytes) + " bits";
    if (PyBool_Check(key.ptr()) || !PyIndex_Check(key.ptr())) {
        refuse(not_key);
    }
    const py::int_ value = py::reinterpret_steal<py::int_>(PyNumber_Index(key.ptr()));
    if (!value) {
        throw py::error_already_set();
    }
    if (value < py::int_(0) || value.attr("bit_length")().cast<unsigned>() > 8 * bytes) {
        refuse(not_key);
    }
    const std::string big = value.attr("to_bytes")(bytes, "big").cast<std::string>();
    std::copy(big.begin(), big.end(), master);
}

} // namespace

round_keys keys_of(const network_object &n, const py::object &key, const py::object &keys,
                   bool required) {
    round_keys k;
    if (!key.is_none() && !keys.is_none()) {
        refuse("give key= or keys=, not both");
    }
    if (!key.is_none() && spn::has_schedule(n.net)) {
        std::uint8_t master[spn::max_master_key_bytes] = {};
        master_key_of(n, key, master);
        spn::schedule_keys(n.net, master, k.keys);
        k.given = true;
        return k;
    }
    if (!key.is_none()) {
        if (!spn::is_tool_network(n.net)) {
            refuse(n.label + ": key= is the 16-bit key of the whitened and final ciphers, or the " +
                   "master key of present80, present128 and gift64; give this network's round " +
                   "keys with keys=");
        }
        std::uint64_t v = 0;
        if (!unsigned_of(key, &v) || v > 0xFFFF) {
            refuse(text_of(key) + " is not a key: a number of at most 16 bits");
        }
        spn::tool_network_keys(static_cast<std::uint16_t>(v), k.keys);
        k.given = true;
        return k;
    }
    if (!keys.is_none()) {
        if (PyUnicode_Check(keys.ptr()) || PyBytes_Check(keys.ptr()) ||
            !PySequence_Check(keys.ptr())) {
            refuse(n.label + ": keys= is a sequence of round keys, one for each of its " +
                   std::to_string(n.net.key_count));
        }
        const std::vector<py::object> items = keys.cast<std::vector<py::object>>();
        if (items.size() != n.net.key_count) {
            std::string names;
            for (unsigned i = 0; i < n.net.key_count; ++i) {
                names += std::string(i == 0 ? "" : " ") + n.net.key_names[i];
            }
            refuse(std::to_string(items.size()) + " round key" + (items.size() == 1 ? "" : "s") +
                   " given, where " + n.label + " has " + std::to_string(n.net.key_count) +
                   (n.net.key_count == 0 ? "" : ": " + names));
        }
        for (unsigned i = 0; i < n.net.key_count; ++i) {
            std::uint64_t v = 0;
            if (!unsigned_of(items[i], &v)) {
                refuse(std::string(n.net.key_names[i]) + ": " + text_of(items[i]) +
                       " is not a round key: a number of at most " + std::to_string(n.net.width) +
                       " bits");
            }
            if (v > spn::block_mask(n.net)) {
                refuse(std::string(n.net.key_names[i]) + ": " + hex_of(v) + " is wider than the " +
                       std::to_string(n.net.width) + "-bit block");
            }
            k.keys[i] = static_cast<spn::block>(v);
        }
        k.given = true;
        return k;
    }
    if (required && spn::has_schedule(n.net)) {
        refuse(n.label + ": its round keys: give the master key with key= (" +
               std::to_string(2 * spn::master_key_bytes(n.net.schedule)) +
               " hexadecimal digits, or an int), or independent round keys with keys=");
    }
    if (required && n.net.key_count > 0) {
        refuse(n.label + ": give " +
               (n.cipher ? std::string("its 16-bit key with key=")
                         : "its " + std::to_string(n.net.key_count) + " round keys with keys="));
    }
    return k;
}

results::json head_of(const network_object &n, const round_keys &k) {
    return results::cipher_header(n.net, k.keys, n.label, n.cipher);
}

results::json name_of(const network_object &n) {
    return results::cipher_name(n.label, n.cipher);
}

results::json search_name_of(const network_object &n) {
    const bool tool = spn::is_tool_network(n.net);
    return results::cipher_name(tool ? std::string(n.net.name) : n.label, tool);
}

spn::block block_of(const network_object &n, const py::handle &value, const char *what, refusal r) {
    const unsigned width = n.net.width;
    std::uint64_t v = 0;
    spn::block b = 0;
    std::string text;
    bool ok = false;
    if (PyUnicode_Check(value.ptr())) {
        text = value.cast<std::string>();
        ok = results::parse_block(text, results::largest_block(width), &b);
    } else {
        text = text_of(value);
        ok = unsigned_of(value, &v) && v <= spn::block_mask(n.net);
        b = static_cast<spn::block>(v);
    }
    if (!ok || (r != refusal::any && b == 0)) {
        switch (r) {
        case refusal::any:
            refuse(results::not_a_block(text, width, what));
        case refusal::nonzero:
            refuse(results::not_a_nonzero(text, width, what));
        case refusal::nonzero_of_width:
            refuse(text + " is not a nonzero " + std::to_string(width) + "-bit " + what);
        }
    }
    return b;
}

const spn::block *optional_block(const network_object &n, const py::handle &value, const char *what,
                                 spn::block &storage, refusal r) {
    if (value.is_none()) {
        return nullptr;
    }
    storage = block_of(n, value, what, r);
    return &storage;
}

std::vector<spn::block> blocks_of(const network_object &n, const py::handle &value,
                                  const char *name, std::vector<py::ssize_t> *shape) {
    const py::array given = py::array::ensure(value);
    if (!given) {
        PyErr_Clear();
        refuse(std::string(name) + ": not an array of blocks");
    }
    if (shape != nullptr) {
        shape->assign(given.shape(), given.shape() + given.ndim());
    }
    // An empty list is an array of floats to NumPy: no block, whatever its type.
    const char kind = given.dtype().kind();
    if (given.size() == 0) {
        return {};
    }
    const auto count = static_cast<std::size_t>(given.size());
    std::vector<spn::block> blocks;
    const std::uint64_t mask = spn::block_mask(n.net);
    const auto wider = [&](std::size_t i, const std::string &v) {
        refuse(std::string(name) + "[" + std::to_string(i) + "] = " + v + ": wider than the " +
               width_words(n));
    };
    if (kind == 'O') {
        // Python's ints that NumPy holds as objects: those beyond 64 bits, or below -2^63.
        const py::list items = given.attr("ravel")().attr("tolist")();
        blocks.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const py::handle item = items[i];
            if (PyBool_Check(item.ptr()) || !PyLong_Check(item.ptr())) {
                refuse(std::string(name) + ": blocks are integers, not " +
                       text_of(py::type::handle_of(item).attr("__name__")));
            }
            std::uint64_t v = 0;
            if (!unsigned_of(item, &v)) {
                refuse(std::string(name) + "[" + std::to_string(i) + "] = " + text_of(item) +
                       (item < py::int_(0) ? ": a block is not negative"
                                           : ": wider than the " + width_words(n)));
            }
            if (v > mask) {
                wider(i, hex_of(v));
            }
            blocks[i] = static_cast<spn::block>(v);
        }
        return blocks;
    }
    if (kind != 'u' && kind != 'i') {
        refuse(std::string(name) + ": blocks are integers, not " + text_of(given.dtype()));
    }
    // An array of the machine's own integers in C order (NumPy's own type objects, which say
    // the byte order) is read where it is, a type at a time: uint16 for the small networks'
    // arrays, uint64 for the wide ones'. Any other is first converted by NumPy.
    const py::dtype type = given.dtype();
    const bool c_order = (given.flags() & py::array::c_style) == py::array::c_style;
    const void *data = given.data();
    std::size_t bad = count;
    if (c_order && type.is(py::dtype::of<std::uint8_t>())) {
        bad = copy_blocks(static_cast<const std::uint8_t *>(data), count, mask, blocks);
    } else if (c_order && type.is(py::dtype::of<std::uint16_t>())) {
        bad = copy_blocks(static_cast<const std::uint16_t *>(data), count, mask, blocks);
    } else if (c_order && type.is(py::dtype::of<std::uint32_t>())) {
        bad = copy_blocks(static_cast<const std::uint32_t *>(data), count, mask, blocks);
    } else if (c_order && type.is(py::dtype::of<std::int32_t>())) {
        bad = copy_blocks(static_cast<const std::int32_t *>(data), count, mask, blocks);
    } else if (kind == 'u') {
        const auto a =
            py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>::ensure(given);
        bad = copy_blocks(a.data(), count, mask, blocks);
    } else {
        const auto a =
            py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(given);
        bad = copy_blocks(a.data(), count, mask, blocks);
    }
    if (bad < count) {
        // A signed value comes back from its copy as it was given.
        const auto value = static_cast<std::int64_t>(blocks[bad]);
        if (kind == 'i' && value < 0) {
            refuse(std::string(name) + "[" + std::to_string(bad) + "] = " + std::to_string(value) +
                   ": a block is not negative");
        }
        wider(bad, kind == 'i' ? std::to_string(value) : hex_of(blocks[bad]));
    }
    return blocks;
}

py::dtype dtype_of(const network_object &n) {
    return spn::exact_width(n.net) ? py::dtype::of<spn::small_block>()
                                   : py::dtype::of<std::uint64_t>();
}

py::array array_of(const network_object &n, const std::vector<spn::block> &blocks,
                   const std::vector<py::ssize_t> *shape) {
    const std::vector<py::ssize_t> dims =
        shape != nullptr ? *shape
                         : std::vector<py::ssize_t>{static_cast<py::ssize_t>(blocks.size())};
    if (!spn::exact_width(n.net)) {
        py::array_t<std::uint64_t> a(dims);
        std::memcpy(a.mutable_data(), blocks.data(), blocks.size() * sizeof(std::uint64_t));
        return a;
    }
    py::array_t<spn::small_block> a(dims);
    spn::small_block *out = a.mutable_data();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        out[i] = static_cast<spn::small_block>(blocks[i]);
    }
    return a;
}

std::vector<std::uint8_t> bytes_of(const py::handle &value, const char *name) {
    if (PyUnicode_Check(value.ptr())) {
        const std::string text = value.cast<std::string>();
        return {text.begin(), text.end()};
    }
    if (PyBytes_Check(value.ptr())) {
        const auto *data = reinterpret_cast<const std::uint8_t *>(PyBytes_AS_STRING(value.ptr()));
        return {data, data + PyBytes_GET_SIZE(value.ptr())};
    }
    if (PyByteArray_Check(value.ptr())) {
        const auto *data =
            reinterpret_cast<const std::uint8_t *>(PyByteArray_AS_STRING(value.ptr()));
        return {data, data + PyByteArray_GET_SIZE(value.ptr())};
    }
    const py::array a = py::array::ensure(value, py::array::c_style);
    if (!a) {
        PyErr_Clear();
    }
    // NumPy makes an array of objects of what is no array.
    const char kind = a ? a.dtype().kind() : 'O';
    if (kind == 'O') {
        refuse(std::string(name) + ": not bytes (bytes, bytearray, text or an array of uint8)");
    }
    if (a.size() > 0 && (a.itemsize() != 1 || (kind != 'u' && kind != 'i'))) {
        refuse(std::string(name) + ": not bytes but an array of " + text_of(a.dtype()));
    }
    const auto *data = static_cast<const std::uint8_t *>(a.data());
    return {data, data + a.size()};
}

std::uint64_t count_of(const py::handle &value, const char *what, std::uint64_t max) {
    std::uint64_t v = 0;
    if (!unsigned_of(value, &v) || v == 0 || v > max) {
        const std::string of = *what == '\0' ? "" : std::string("of ") + what + " ";
        refuse(text_of(value) + " is not a number " + of + "from 1 to " + std::to_string(max));
    }
    return v;
}

std::uint64_t seed_of(const py::handle &value) {
    std::uint64_t seed = 0;
    if (value.is_none()) {
        if (!spn::random_word(&seed)) {
            refuse(std::string("getentropy: ") + std::strerror(errno));
        }
        return seed;
    }
    if (!unsigned_of(value, &seed)) {
        refuse(results::not_a_seed(text_of(value), false));
    }
    return seed;
}

std::string table_text(const py::handle &value, const char *what, unsigned largest) {
    const std::string not_table = std::string("the ") + what + " is not a table: give its entries";
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr())) {
        refuse(not_table);
    }
    PyObject *items = PyObject_GetIter(value.ptr());
    if (items == nullptr) {
        PyErr_Clear();
        refuse(not_table);
    }
    std::string text;
    for (const py::handle item : py::reinterpret_steal<py::iterator>(items)) {
        std::uint64_t v = 0;
        if (!unsigned_of(item, &v)) {
            refuse(std::string("the ") + what + "'s entry " + text_of(py::repr(item)) +
                   " is not a number from 0 to " + std::to_string(largest));
        }
        if (!text.empty()) {
            text += ' ';
        }
        text += std::to_string(v);
    }
    return text;
}

void sbox_of(const py::handle &value, bool any_entries, std::uint8_t sbox[16]) {
    const std::string entries = table_text(value, "S-box", 15);
    if (!any_entries) {
        const spn::network n = parsed_network(
            "width 8\nsbox " + entries + "\npbox 0 1 2 3 4 5 6 7\nkeys\nsteps S\n", false);
        std::copy(n.sbox, n.sbox + 16, sbox);
        return;
    }
    // Any entries of 0..15, repeated or missing: the network file's reader takes permutations
    // only, so its words are said here.
    std::vector<unsigned> values;
    std::size_t at = 0;
    while (at < entries.size()) {
        std::size_t end = entries.find(' ', at);
        end = end == std::string::npos ? entries.size() : end;
        values.push_back(static_cast<unsigned>(std::stoull(entries.substr(at, end - at))));
        at = end + 1;
    }
    if (values.size() != 16) {
        refuse("the S-box has " + std::to_string(values.size()) +
               (values.size() == 1 ? " entry" : " entries") + " where 16 are needed");
    }
    for (unsigned i = 0; i < 16; ++i) {
        if (values[i] > 15) {
            refuse("the S-box's entry " + std::to_string(values[i]) +
                   " is not a number from 0 to 15");
        }
        sbox[i] = static_cast<std::uint8_t>(values[i]);
    }
}

spn::network parsed_network(const std::string &text, bool line) {
    spn::network n{};
    spn::parse_error e;
    if (!spn::parse_network(text, n, e)) {
        refuse(line ? "line " + std::to_string(e.line) + ": " + e.message : e.message);
    }
    return n;
}

} // namespace spnpy
