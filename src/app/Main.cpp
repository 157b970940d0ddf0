#include <cstdio>
#include <cstring>

#include "app/Log.h"

int main(int argc, char** argv) {
    OpenLogFile("log.txt");
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("Varnix, Version 0.9");
        return 0;
    }
    std::puts("Varnix, Version 0.9");
    return 0;
}
