// Progress figures shown in the window.
#pragma once

#include <cstdint>
#include <string>

namespace shell {

// done / total x 100 in floating point, rounded to the nearest integer, a half to the even one.
int percentHalfEven(std::int64_t done, std::int64_t total);

// "( %d / %d )", the form of Label4.
std::string byteCounts(std::int64_t sent, std::int64_t total);

}  // namespace shell
