// Where an output name leads, part by part: the final name has no link left in it, "." and ".."
// keep their meaning, /proc's links are left to the kernel, and another user's link in a
// sticky, world-writable folder is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

#include "fakes/temp_directory.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

TEST(FollowLinks, WhereNamesLead) {
  temp_directory dir;
  fs::create_directory(dir.file("sub"));
  const std::string d = dir.path();
  const std::pair<std::string, std::string> links[] = {
      {"dot.txt", "./target.txt"}, {"sub/up.txt", "../target.txt"}, {"to-sub", "sub"},
      {"to-stdout", "/dev/fd/1"},  {"abs.txt", d + "/target.txt"},  {"chain0", "target.txt"},
  };
  for (const auto& [name, leads_to] : links) {
    fs::create_symlink(leads_to, dir.file(name));
  }
  // chainN leads through N + 1 links: as many as the system follows (40), and one more.
  for (int i = 1; i <= 40; ++i) {
    fs::create_symlink("chain" + std::to_string(i - 1), dir.file("chain" + std::to_string(i)));
  }
  std::string in_proc_root = "/proc/self/root";
  in_proc_root.append(d).append("/plain.txt");
  struct name_case {
    std::string name;
    name_target target;
    std::string final_name;
  };
  const name_case cases[] = {
      {d + "/plain.txt", name_target::plain, d + "/plain.txt"},
      {d + "/dot.txt", name_target::plain, d + "/./target.txt"},
      {d + "/sub/up.txt", name_target::plain, d + "/sub/../target.txt"},
      {d + "/to-sub/new.txt", name_target::plain, d + "/sub/new.txt"},
      {d + "/to-sub/", name_target::plain, d + "/sub/"},
      {d + "/abs.txt", name_target::plain, d + "/target.txt"},
      {d + "/to-stdout", name_target::descriptor, "/dev/fd/1"},
      {d + "/chain39", name_target::plain, d + "/target.txt"},
      {d + "/chain40", name_target::loop, ""},
      {d + "/missing/part/x.txt", name_target::plain, d + "/missing/part/x.txt"},
      // The kernel knows where a process's root is; the link's text may say otherwise.
      {in_proc_root, name_target::plain, in_proc_root},
  };
  for (const name_case& c : cases) {
    std::string final_name;
    EXPECT_EQ(platform_follow_links(c.name.c_str(), &final_name), c.target) << c.name;
    if (c.target != name_target::loop) {
      EXPECT_EQ(final_name, c.final_name) << c.name;
    }
  }
}

// The kernel's rule for links in shared folders, kept whatever it is set to: only a sticky folder
// that anyone may write to refuses a link of someone who is neither the caller nor its owner.
TEST(FollowLinks, OtherUsersLinksInSharedFolders) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "links of other users need root to make";
  }
  const uid_t stranger = 1234;
  const uid_t folder_owner = 4242;
  struct folder_case {
    mode_t mode;
    uid_t link_owner;
    name_target expected;
  };
  const folder_case cases[] = {
      {01777, stranger, name_target::refused}, {01777, folder_owner, name_target::plain},
      {01777, 0, name_target::plain},          {01775, stranger, name_target::plain},
      {0777, stranger, name_target::plain},    {01777, stranger, name_target::refused},
  };
  temp_directory dir;
  const std::string folders[] = {"f0", "f1", "f2", "f3", "f4", "f5"};
  static_assert(std::size(folders) == std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const folder_case& c = cases[i];
    std::string folder = dir.file(folders[i]);
    fs::create_directory(folder);
    ASSERT_EQ(chown(folder.c_str(), folder_owner, folder_owner), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    fs::create_symlink(dir.file("target.txt"), folder + "/link");
    ASSERT_EQ(lchown((folder + "/link").c_str(), c.link_owner, c.link_owner), 0);
    std::string final_name;
    // The last case reaches the link through a link of the caller's own: a chain is checked
    // link by link.
    std::string name = folder + "/link";
    if (i == std::size(cases) - 1) {
      fs::create_symlink(name, dir.file("mine"));
      name = dir.file("mine");
    }
    EXPECT_EQ(platform_follow_links(name.c_str(), &final_name), c.expected)
        << std::oct << c.mode << " " << std::dec << c.link_owner;
  }
}

}  // namespace
