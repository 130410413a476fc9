// How the running program was installed decides the package the updater takes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "updater/install.hpp"
#include "updater/manifest.hpp"

using namespace tamri::updater;

TEST(Bundle, AppImageFromTheEnvironmentElseThePackageThatOwnsTheExecutable) {
  ::setenv("APPIMAGE", "/home/u/Apps/Tamri.AppImage", 1);
  const auto appimage = detect_bundle();
  ASSERT_TRUE(appimage);
  EXPECT_EQ(appimage->type, BundleType::AppImage);
  EXPECT_EQ(appimage->appimage, "/home/u/Apps/Tamri.AppImage");
  EXPECT_EQ(platform_key(appimage->type), "linux-x86_64-appimage");

  // This test program belongs to no package: dpkg (and rpm, where present) say so.
  ::unsetenv("APPIMAGE");
  EXPECT_FALSE(detect_bundle());
  EXPECT_EQ(platform_key(BundleType::Deb), "linux-x86_64-deb");
  EXPECT_EQ(platform_key(BundleType::Rpm), "linux-x86_64-rpm");
}
