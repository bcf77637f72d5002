// Reading a named file or standard input whole, without being caught by what is not a file:
// a folder, a device or a pipe is refused before a byte is read, and reading stops past a
// limit instead of filling the memory with endless input.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// The most bytes a command reads from one file or from standard input.
inline constexpr uint64_t kMaxInputBytes = uint64_t{1} << 30;
inline constexpr const char* kMaxInputText = "1 GiB";

// An open descriptor, closed when it goes (standard input is left open).
class InputFile {
 public:
  InputFile() = default;
  InputFile(InputFile&& other) noexcept
      : fd_(other.fd_), size_(other.size_), regular_(other.regular_) {
    other.fd_ = -1;
  }
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  ~InputFile();

  // Opens `path` (O_NONBLOCK, so that a pipe or device cannot hold the open up) and takes it
  // only when it is a regular file; then the descriptor blocks again. Otherwise `refusal` says
  // why, naming the path: "\"x\" is a folder, not a file", "\"x\" is not a regular file (a
  // device)", "\"x\": no such file", "\"x\" cannot be read: Permission denied".
  static InputFile Open(const std::string& path, std::string& refusal);
  // Standard input, refused only when it is a folder.
  static InputFile StandardInput(std::string& refusal);

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  uint64_t size() const { return size_; }  // of a regular file when opened; 0 otherwise
  bool regular() const { return regular_; }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  bool regular_ = false;
  bool owned_ = true;
};

enum class ReadStatus { Done, TooBig, Failed };
struct ReadOutcome {
  ReadStatus status = ReadStatus::Done;
  int error = 0;  // errno when Failed
};

// Reads `fd` to its end into `out`; TooBig (with `out` holding the first `limit` bytes or
// fewer) as soon as more than `limit` bytes come. `sizeHint`: the size expected, to reserve
// room once. Throws std::bad_alloc when the memory runs out.
ReadOutcome ReadAll(int fd, uint64_t limit, uint64_t sizeHint, std::string& out);

}  // namespace cli
