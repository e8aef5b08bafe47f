#pragma once

// Work in a second process, for what two processes do to one file.

#include <filesystem>
#include <functional>

namespace kd::test {

// Runs `body` in a forked child that permission bits bind: when the tests run as root (whom they
// do not bind) the child first becomes the user nobody, so the files it needs must be handed to
// it with hand_to_unprivileged. Answers the child's exit code: 0 when `body` answered true, 1 when
// it answered false, 2 when it threw.
int run_unprivileged(const std::function<bool()>& body);

// Makes `path` the property of the user that run_unprivileged's child runs as (nothing to do
// unless the tests run as root).
void hand_to_unprivileged(const std::filesystem::path& path);

// Runs `body` in this process and in a forked child, both released at the same moment, and
// answers how many of the two threw (a child that did not end normally counts as having thrown).
int run_in_two_processes(const std::function<void()>& body);

}  // namespace kd::test
