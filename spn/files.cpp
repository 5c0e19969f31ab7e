#include "spn/files.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace spn {

input_check check_input(int in_fd, const char *out_path) {
    struct stat in_st {};
    if (fstat(in_fd, &in_st) != 0) {
        return input_check::read_error;
    }
    if (S_ISDIR(in_st.st_mode)) {
        errno = EISDIR;
        return input_check::read_error;
    }
    struct stat out_st {};
    // An output that does not exist yet, or cannot be looked at, cannot be the input; the
    // open that follows reports any real problem with it.
    if (S_ISREG(in_st.st_mode) && stat(out_path, &out_st) == 0 && in_st.st_dev == out_st.st_dev &&
        in_st.st_ino == out_st.st_ino) {
        return input_check::same_file;
    }
    return input_check::ok;
}

} // namespace spn
