// The image library where the library is not beside it: found by the loader's search.
#include <filesystem>
#include <string>

#include "StressSupport.h"

namespace stress
{
namespace
{

TEST_F(StressTest, ImageLibraryNotBesideIsFoundByTheLoadersSearch)
{
    // A copy of this library alone in a folder, found first; the image library only in the
    // search path after it.
    const std::filesystem::path programs = std::filesystem::path(KX_STRESS_HELPER).parent_path();
    const std::string alone = tempFolder();
    for (const auto& entry : std::filesystem::directory_iterator(programs))
        if (entry.path().filename().string().rfind("libkxapi2_genicam.so", 0) == 0)
            std::filesystem::copy(entry.path(), alone / entry.path().filename(),
                                  std::filesystem::copy_options::copy_symlinks);
    ASSERT_FALSE(std::filesystem::exists(alone + "/libkxapi2_img.so"));
    ASSERT_TRUE(std::filesystem::exists(programs / "libkxapi2_img.so"));
    const Ending ending =
        runHelper({"image"}, {{"LD_LIBRARY_PATH", alone + ":" + programs.string()}}, 10000);
    EXPECT_EQ(0, ending.status) << ending.output;
}

} // namespace
} // namespace stress
