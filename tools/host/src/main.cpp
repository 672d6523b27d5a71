#include <iostream>
#include <string>
#include <vector>

#include "tools/host/src/cli.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return polymobbet::host::run_cli(args, std::cout, std::cerr);
}
