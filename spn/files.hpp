// Checks on a data file pair, made after the input is open and before the output path is
// created or emptied, so that a refused run leaves every file as it was.
#pragma once

namespace spn {

enum class input_check {
    ok,
    read_error, // the input cannot be read (a directory, or fstat failed); errno says why
    same_file,  // the output path names the input itself
};

// Checks the open input in_fd against the output path: refuses a directory, which no read
// could take bytes from, and an output that is the same regular file as the input (same
// device and inode, so also through a link or another spelling of the path), which opening
// for writing would empty. Pipes, terminals and other files that are not regular pass.
input_check check_input(int in_fd, const char *out_path);

} // namespace spn
