#include <cstdio>

// Temporary entry until the server lands: says plainly that there is nothing to run yet.
int main(int, char**) {
    std::printf("Ambidex: the server is not built yet; nothing to run.\n");
    return 0;
}
