#pragma once
// A 7-Zip release as its "-myv" switch writes it: 16.02 is 1602.
namespace qm {

using archiver_release = int;
// The oldest 7-Zip whose reading was measured; it reads every classic method.
inline constexpr archiver_release oldest_measured_release = 1602;

}  // namespace qm
