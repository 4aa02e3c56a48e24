/*
 * Thin wrappers over OpenMP, thread sleep and the console, plus a formatter that turns an OpenCV
 * type code into text.
 */
#include "Vision/OrvixVisionLib/Core/VSystem.h"

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <chrono>
#include <iostream>
#include <omp.h>
#include <thread>

namespace OrvixVisionLib {

int inq_max_threads()
{
    return omp_get_max_threads();
}

int inq_num_procs()
{
    return omp_get_num_procs();
}

void set_num_threads(int n)
{
    omp_set_num_threads(n);
}

void sleep_ms(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void wait_for_return(std::istream& input)
{
    std::cout << "Press return to continue..." << std::endl;
    input.get();
}

void wait_for_return()
{
    wait_for_return(std::cin);
}

VString cv_depth_name(int type)
{
    // The low three bits pick the depth and the bits above hold the channel count minus one: 21
    // gives 32F and 2 + 1, so "32FC3".
    static const char* const depths[8] = {"8U", "8S", "16U", "16S", "32S", "32F", "64F", "User"};
    return VString(depths[type & 7]) + VString::format("C%d", ((type >> 3) + 1) & 0xFF);
}

} // namespace OrvixVisionLib
