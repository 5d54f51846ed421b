# The Debian packages Tovrin needs, sourced by the scripts beside this file.
BUILD_PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libxcb1-dev
                libqt6printsupport6 libcups2-dev libtbb-dev libphonenumber-dev zlib1g-dev
                fonts-liberation fonts-dejavu-core)
RUN_PACKAGES=(libqt6widgets6 libqt6printsupport6 libqt6network6 libtbb12 libtbbmalloc2
              libphonenumber8 qt6-qpa-plugins fonts-liberation fonts-dejavu-core)
TEST_PACKAGES=(cups cups-client cups-daemon poppler-utils xvfb openbox xdotool xclip x11-utils
               metacity qt6-wayland weston xwayland orca at-spi2-core speech-dispatcher
               python3-pyatspi dbus-daemon dbus-bin radicale xandikos openssl systemd strace)
PACKAGE_PACKAGES=(build-essential debhelper dpkg-dev lintian appstream desktop-file-utils
                  libglib2.0-bin dbus-daemon python3 xvfb xdotool)
FORMAT_PACKAGES=(clang-format)
# For bench/sync_bench.sh: the server, the peer it is measured against, and the tools that time them.
BENCH_PACKAGES=(radicale vdirsyncer curl time bc python3 dbus-daemon python3-gi)
