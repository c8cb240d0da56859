// Orvane: design tool for pixel-LED lighting installations.
#include "app/ApplicationEntry.h"

int main(int argc, char* argv[])
{
    return orvane::runApplication(argc, argv);
}
