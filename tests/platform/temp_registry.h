// Points the registry (VELMORA_REGISTRY) at a file in a fresh temporary
// directory for the life of the object, then restores the environment and
// removes the directory.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace VelmoraTest {

class CTempRegistry {
public:
    CTempRegistry()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-registry-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        directory_ = pattern;
        if (const char* previous = std::getenv("VELMORA_REGISTRY"))
            previous_ = previous;
        setenv("VELMORA_REGISTRY", Path().c_str(), 1);
    }
    CTempRegistry(const CTempRegistry&) = delete;
    CTempRegistry& operator=(const CTempRegistry&) = delete;
    ~CTempRegistry()
    {
        if (previous_)
            setenv("VELMORA_REGISTRY", previous_->c_str(), 1);
        else
            unsetenv("VELMORA_REGISTRY");
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    const std::filesystem::path& Directory() const { return directory_; }
    std::string Path() const { return (directory_ / "registry").string(); }

    // The registry file's text ("" when there is none).
    std::string Text() const
    {
        std::ifstream in(Path(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    void Write(const std::string& text) const { std::ofstream(Path(), std::ios::binary) << text; }

private:
    std::filesystem::path directory_;
    std::optional<std::string> previous_;
};

} // namespace VelmoraTest
