# Every target compiled and linked for gcov. The sources are recorded where they are, not
# under /usr/src/eratosthenes as the file prefix map has them, so that gcov finds them:
# of two maps for one folder, the later given wins.
add_compile_options(--coverage -fprofile-prefix-map=${PROJECT_SOURCE_DIR}=${PROJECT_SOURCE_DIR})
add_link_options(--coverage)
