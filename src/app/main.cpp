// Varnholt program entry point.  The windows come later; for now the program
// starts, reports its version and exits.
#include <cstdio>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    std::printf("Varnholt %s\n", VARNHOLT_VERSION);
    return 0;
}
