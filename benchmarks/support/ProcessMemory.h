#pragma once

// The process's resident set size, in megabytes.
namespace ProcessMemory {
double residentMb();
}
