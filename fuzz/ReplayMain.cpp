// A main() for the fuzz targets in the ordinary build: it runs a target once on each
// file it is given (a folder stands for the regular files in it, in name order), so
// that the committed corpora are replayed by the tests with any compiler and without
// libFuzzer. A crash or an abort in the target ends the run as it would under the
// fuzzer; a file that cannot be read, a folder without inputs or a result the fuzzer
// reserves fails the run too, so that a replay that tried nothing cannot pass.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Only some targets set themselves up before the first input.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The regular files of a folder, in name order so that every run replays alike.
bool ListFolder(const std::string& folder, std::vector<std::string>& files)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        std::fprintf(stderr, "replay: cannot open the folder %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        return false;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string path = folder + "/" + entry->d_name;
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            names.push_back(path);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    files.insert(files.end(), names.begin(), names.end());
    return true;
}

// The whole of a file, in a buffer of exactly its size: a target that reads past
// its input then reads past the allocation, where a sanitizer sees it.
bool ReadWhole(const std::string& path, std::unique_ptr<std::uint8_t[]>& data, std::size_t& size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "replay: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            std::fprintf(stderr, "replay: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    ::close(fd);
    size = bytes.size();
    data.reset(new std::uint8_t[size]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE-OR-FOLDER...\n", argv[0]);
        return 2;
    }
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string path = argv[i];
        if (!IsFolder(path))
            files.push_back(path);
        else if (!ListFolder(path, files))
            return 1;
    }
    if (files.empty()) {
        std::fprintf(stderr, "replay: no input to replay\n");
        return 1;
    }

    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    for (const std::string& file : files) {
        std::unique_ptr<std::uint8_t[]> data;
        std::size_t size = 0;
        if (!ReadWhole(file, data, size))
            return 1;
        // Which input runs is told on the standard output, written out before the
        // target starts, so that it is there when the target's report follows.
        std::printf("replay: %s (%zu bytes)\n", file.c_str(), size);
        std::fflush(stdout);
        // libFuzzer knows 0 (go on) and -1 (do not keep the input); other results
        // are reserved, and a target that returns one is wrong.
        const int result = LLVMFuzzerTestOneInput(data.get(), size);
        if (result != 0 && result != -1) {
            std::fprintf(stderr, "replay: the target returned %d for %s\n", result, file.c_str());
            return 1;
        }
    }
    std::printf("replay: %zu inputs passed\n", files.size());
    return 0;
}
