// Preloaded into a program under test: writes each mallopt call the program
// makes, "PARAMETER VALUE" a line, to the file CARDENOR_MALLOPT_RECORD names,
// then makes the call.
#include <dlfcn.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>

extern "C" int mallopt(int parameter, int value)
{
    if (const char* path = std::getenv("CARDENOR_MALLOPT_RECORD")) {
        if (std::FILE* record = std::fopen(path, "a")) {
            std::fprintf(record, "%d %d\n", parameter, value);
            std::fclose(record);
        }
    }
    using Mallopt = int (*)(int, int);
    static const auto next = reinterpret_cast<Mallopt>(dlsym(RTLD_NEXT, "mallopt"));
    return next ? next(parameter, value) : 0;
}
