#!/bin/bash
# PID 1 of the guest after switch_root: the host's root (writes land in a tmpfs and are lost),
# the run's control folder at /run/guestctl (cmd, cwd, modules in; rc out). Loads uinput and
# evdev from the unpacked kernel, starts udev, runs the command with its output on the second
# serial line, writes its status and powers off.
ctl=/run/guestctl
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
mkdir -p /dev/pts /dev/shm
ln -sfn /proc/self/fd /dev/fd
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts /dev/pts
mount -t tmpfs -o mode=1777 shm /dev/shm
mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
hostname guest
ip link set lo up 2>/dev/null
mkdir -p /lib/modules && mount --bind "$(cat $ctl/modules)" /lib/modules
modprobe uinput && modprobe evdev
/lib/systemd/systemd-udevd --daemon
# Only input and misc (uinput): a full coldplug loads every driver over 9p, seconds under
# emulation.
udevadm trigger --action=add --subsystem-match=input --subsystem-match=misc >/dev/null 2>&1
udevadm settle -t 10
stty -F /dev/ttyS1 raw -echo
echo "guest: ready at uptime $(cut -d' ' -f1 /proc/uptime) s" > /dev/ttyS0
cd "$(cat $ctl/cwd)" 2>/dev/null || cd /
env -i PATH="$PATH" HOME=/root TERM=dumb AMBIDEX_IN_GUEST=1 GUEST_UPTIME="$(cut -d' ' -f1 /proc/uptime)" \
  /bin/bash $ctl/cmd </dev/null >/dev/ttyS1 2>&1
rc=$?
echo "guest: rc=$rc at uptime $(cut -d' ' -f1 /proc/uptime) s" > /dev/ttyS0
echo $rc > $ctl/rc
sync
# PID 1 cannot exit: power off (qemu ends; -no-reboot ends it on a panic too).
echo o > /proc/sysrq-trigger
sleep 10
