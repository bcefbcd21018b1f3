// Helpers of the decoder tests: a small yEnc encoder (escaping NUL, LF, CR
// and '=', and doubling dots at line starts when asked), random data and
// the published sample files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace varn::test {

inline std::string YEncLines(const std::vector<unsigned char>& data, std::size_t lineLength,
                             const char* lineEnd = "\r\n", bool dotStuff = false)
{
    std::string out;
    std::size_t column = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i] + 42);
        const bool critical = c == 0 || c == '\n' || c == '\r' || c == '=';
        if (dotStuff && column == 0 && c == '.')
            out += '.';
        if (critical) {
            out += '=';
            out += static_cast<char>(c + 64);
            column += 2;
        } else {
            out += static_cast<char>(c);
            ++column;
        }
        if (column >= lineLength || i + 1 == data.size()) {
            out += lineEnd;
            column = 0;
        }
    }
    return out;
}

inline std::vector<unsigned char> RandomBytes(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<unsigned char> v(n);
    for (auto& b : v)
        b = static_cast<unsigned char>(rng());
    return v;
}

// A folder of the shared sample files (it may be absent: tests skip).
inline std::filesystem::path FixtureFolder(const char* name)
{
    return std::filesystem::path(VARNHOLT_FIXTURES_DIR) / name;
}

inline std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace varn::test
