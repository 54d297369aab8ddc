// Runs dicom_fuzz's entry point once over each file named on the command line
// (a folder stands for the files in it), without libFuzzer: the ordinary build
// runs the seed corpus and the saved regressions through the harness this way,
// so the harness keeps building with the reader it exercises.
//
//   dicom_fuzz_inputs [--seconds N] FILE_OR_FOLDER...
//
// Each input is named on standard error before it runs, so the last name
// before a crash is its input's. An input still running after N seconds (3
// unless given) fails the run and is named: a read that slows down by orders
// of magnitude is a fault as surely as a crash.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Ends the process when one input runs past the bound.
class Watchdog {
public:
    explicit Watchdog(std::chrono::milliseconds bound) : bound_(bound), thread_([this] { watch(); }) {}
    ~Watchdog()
    {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }

    void start(std::string name)
    {
        const std::lock_guard lock(mutex_);
        name_ = std::move(name);
        ++input_;
        changed_.notify_one();
    }

private:
    void watch()
    {
        std::unique_lock lock(mutex_);
        while (!done_) {
            const std::uint64_t input = input_;
            if (changed_.wait_for(lock, bound_, [&] { return done_ || input_ != input; })) continue;
            if (name_.empty()) continue;  // between inputs
            std::fprintf(stderr, "%s: still running after %lld s\n", name_.c_str(),
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(bound_).count()));
            std::fflush(stderr);
            std::_Exit(1);
        }
    }

    const std::chrono::milliseconds bound_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string name_;
    std::uint64_t input_ = 0;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    double seconds = 3;
    std::vector<fs::path> inputs;
    for (int k = 1; k < argc; ++k) {
        if (std::string(argv[k]) == "--seconds" && k + 1 < argc) {
            seconds = std::atof(argv[++k]);
            if (!(seconds > 0)) {
                std::fprintf(stderr, "--seconds takes a positive number\n");
                return 2;
            }
            continue;
        }
        const fs::path path(argv[k]);
        std::error_code error;
        if (fs::is_directory(path, error)) {
            for (const fs::directory_entry& entry : fs::directory_iterator(path))
                if (entry.is_regular_file() && entry.path().extension() != ".md") inputs.push_back(entry.path());
        } else if (fs::is_regular_file(path, error)) {
            inputs.push_back(path);
        } else {
            std::fprintf(stderr, "%s: no such file or folder\n", argv[k]);
            return 2;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to run\n");
        return 2;
    }
    std::sort(inputs.begin(), inputs.end());
    Watchdog watchdog(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
    for (const fs::path& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
            return 2;
        }
        const std::vector<std::uint8_t> read{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A copy of its exact size, so that a read past the end is caught under AddressSanitizer.
        const std::vector<std::uint8_t> input(read);
        // Named first, unbuffered, so that the last name before a crash is its input's.
        std::fprintf(stderr, "%s\n", path.c_str());
        watchdog.start(path.string());
        LLVMFuzzerTestOneInput(input.data(), input.size());
        watchdog.start({});
    }
    std::printf("%zu inputs ran\n", inputs.size());
    return 0;
}
