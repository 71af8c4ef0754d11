// Points the registry (VELMORA_REGISTRY) at a file in a fresh temporary
// directory for the life of the object, then restores the environment and
// removes the directory.
#pragma once

#include "support/temp_folder.h"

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
        if (folder_.Path().empty())
            std::abort();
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
    }

    std::filesystem::path Directory() const { return folder_.Path(); }
    std::string Path() const { return folder_.File("registry"); }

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
    CTempFolder folder_{"velmora-registry"};
    std::optional<std::string> previous_;
};

} // namespace VelmoraTest
