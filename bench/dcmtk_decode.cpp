// The yardstick for open_bench: DCMTK reading and decoding the pixel data
// of every file in a folder (no grouping, rescale or SUV), one file at a
// time per thread. Prints the files decoded and the seconds taken.
//
//   usage: dcmtk_decode DIR [--threads N]
//
// --threads N confines the process to N processors and decodes with N
// threads (all processors it may use by default). open_vs_dcmtk.sh
// alternates it with open_bench.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ConfineThreads.h"

namespace {

// The file's pixel data decoded into memory; false when it has none.
bool decode(const std::string& path)
{
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad()) return false;
    DcmDataset* dataset = file.getDataset();
    if (dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad()) return false;
    const Uint16* pixels = nullptr;
    unsigned long count = 0;
    return dataset->findAndGetUint16Array(DCM_PixelData, pixels, &count).good() && pixels && count > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: dcmtk_decode DIR [--threads N]\n");
        return 2;
    }
    int threads = 0;
    for (int i = 2; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--threads") threads = std::atoi(argv[i + 1]);
    if (threads > 0 && !confineTo(threads)) {
        std::fprintf(stderr, "cannot confine the process to %d processors\n", threads);
        return 1;
    }
    if (threads <= 0) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        threads = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
    }
    DJDecoderRegistration::registerCodecs();
    DJLSDecoderRegistration::registerCodecs();
    DcmRLEDecoderRegistration::registerCodecs();

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1]))
        if (entry.is_regular_file()) paths.push_back(entry.path().string());
    std::atomic<std::size_t> next{0}, decoded{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (std::size_t k = next++; k < paths.size(); k = next++)
                if (decode(paths[k])) ++decoded;
        });
    for (std::thread& worker : workers) worker.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu of %zu files decoded with %d threads in %.3f s\n", decoded.load(), paths.size(), threads, seconds);
    return 0;
}
