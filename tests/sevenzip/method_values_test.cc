/*
 * Checks which texts count as valid values for a dictionary size, for PPMd memory and for match
 * cycles. Each row of one table holds a text and the three expected answers, and the loop puts the
 * same text to all three functions, because a value good for one may be bad for another.
 */
#include "sevenzip/method_values.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Each row as 7-Zip 26.02 took or refused it ("E_INVALIDARG") in -m0=lzma2:d#, -m0=ppmd:mem#
// and -m0=lzma2:mc# on a small file.
TEST(MethodValues, AreThoseTheArchiverTakes) {
  struct row {
    const char* text;
    bool dictionary, ppmd_memory, match_cycles;
  };
  // For the two sizes a bare number is an exponent: "32" is 4 GiB, the upper limit, and "33" is
  // beyond it. "15" gives 32 KiB, enough for a dictionary but too little for PPMd, which takes 64
  // KiB. Match cycles are a plain count up to 4294967295 without a unit, so "33" is valid there
  // and "64k" is not.
  for (const auto& [text, dictionary, memory, cycles] : {
           row{"512m", true, true, false},
           row{"512M", true, true, false},
           row{"10K", true, false, false},
           row{"1b", true, false, false},
           row{"4g", true, true, false},
           row{"4194304k", true, true, false},
           row{"4194305k", false, false, false},
           row{"4294967296b", true, true, false},
           row{"4294967297b", false, false, false},
           row{"5g", false, false, false},
           row{"32", true, true, true},  // 2^32 bytes
           row{"33", false, false, true},
           row{"16", true, true, true},
           row{"15", true, false, true},
           row{"64k", true, true, false},
           row{"65537b", true, false, false},  // PPMd takes multiples of 4
           row{"65540b", true, true, false},
           row{"4294967295", false, false, true},
           row{"4294967296", false, false, false},
           row{"foo", false, false, false},
           row{"", false, false, false},
           row{"1.5g", false, false, false},
           row{"-1", false, false, false},
           row{"512mb", false, false, false},
           row{"99999999999999999999", false, false, false},
       }) {
    // The quotes in the message keep the empty text visible when its row fails.
    EXPECT_EQ(takes_dictionary(text), dictionary) << '"' << text << '"';
    EXPECT_EQ(takes_ppmd_memory(text), memory) << '"' << text << '"';
    EXPECT_EQ(takes_match_cycles(text), cycles) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace qm
