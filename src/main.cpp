// Orvane: design tool for pixel-LED lighting installations.
#include "app/ApplicationEntry.h"
#include "platform/LargePageHeap.h"

int main(int argc, char* argv[])
{
    // Before anything allocates much: the window's first picture alone touches tens of megabytes.
    orvane::reserveLargePageHeap();
    return orvane::runApplication(argc, argv);
}
