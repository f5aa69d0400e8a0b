/*
 * Multiplies the second field of /proc/self/statm, a count of pages, by the page size; the result
 * is 0 when the file cannot be read.
 */
#include "ProcessMemory.h"

#include <cstdio>
#include <unistd.h>

double ProcessMemory::residentMb()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
