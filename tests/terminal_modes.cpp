// Writes what the controlling terminal says of the modes a graphics program may leave
// behind (the alternate screen, the text cursor, the mouse reports, sixel scrolling), one
// "mode=state" a line (DECRQM: 1 set, 2 reset), then its settings (stty's). The terminal tests run
// it in xterm before and after mandex: the two must be the same.
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

int main() {
    const int tty = open("/dev/tty", O_RDWR);
    struct termios saved, raw;
    if (tty < 0 || tcgetattr(tty, &saved) != 0) return 1;
    raw = saved;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    tcsetattr(tty, TCSANOW, &raw);
    const int modes[] = {1049, 25, 1000, 1002, 1006, 1016, 80};
    std::string ask;
    for (int m : modes) ask += "\x1b[?" + std::to_string(m) + "$p";
    ask += "\x1b[c";
    if (write(tty, ask.data(), ask.size()) < 0) return 1;
    std::string answer;
    for (;;) {
        struct pollfd p = {tty, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) break;
        char b;
        if (read(tty, &b, 1) != 1) break;
        answer += b;
        if (b == 'c') break;
    }
    tcsetattr(tty, TCSANOW, &saved);
    std::string out;
    for (size_t at = 0; (at = answer.find("\x1b[?", at)) != std::string::npos; at += 3) {
        const size_t end = answer.find("$y", at);
        if (end == std::string::npos) break;
        out += answer.substr(at + 3, end - at - 3) + "\n";
    }
    std::printf("%s", out.c_str());
    std::fflush(stdout);
    return execlp("stty", "stty", "-g", static_cast<char *>(nullptr));
}
