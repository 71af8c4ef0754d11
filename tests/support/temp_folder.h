// A fresh folder for one test's files, removed with everything in it when the
// object goes. It is made under $TMPDIR (the system's temporary folder when
// that is unset) with a name that starts with the given prefix; a folder that
// cannot be made fails the calling test and leaves Path() empty.
//
//   CTempFolder folder("velmora-rsa");
//   std::ofstream(folder.File("key.pem")) << pem;
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <stdlib.h>

namespace VelmoraTest {

class CTempFolder {
public:
    explicit CTempFolder(std::string_view prefix = "velmora-test")
    {
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        std::string pattern = (error ? std::filesystem::path("/tmp") : base).string();
        pattern.append("/").append(prefix).append("-XXXXXX");
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
        else
            ADD_FAILURE() << "cannot make a temporary folder " << pattern;
    }
    ~CTempFolder()
    {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // The path of a file in the folder.
    std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

} // namespace VelmoraTest
