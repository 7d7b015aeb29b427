"""Runs a command and prints the processor seconds it took itself and those of the children
it waited for (the archiver runs), as "<own> <children>"; its output goes to the file named
by the first argument. The program's own share is read off the ended process before it is
reaped: its own user and system time, all its threads, apart from its children's.
Usage: python3 bench/own_cpu.py OUTPUT COMMAND...
"""
import os
import sys


def main() -> int:
    output, command = sys.argv[1], sys.argv[2:]
    pid = os.fork()
    if pid == 0:
        fd = os.open(output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.dup2(fd, 1)
        os.dup2(fd, 2)
        os.execvp(command[0], command)
    # Waits for the end without reaping: /proc still shows what the process took.
    os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    tick = os.sysconf("SC_CLK_TCK")
    user, system, children_user, children_system = (int(value) / tick for value in fields[11:15])
    _, status = os.waitpid(pid, 0)
    print(f"{user + system:.2f} {children_user + children_system:.2f}")
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main())
