// Helpers that the tests and the benchmark share (see helpers.h).
#include "helpers.h"

#include <algorithm>
#include <iterator>
#include <thread>
#include <vector>

#include "../src/explorer/fractal.h"
#include "../src/render/render.h"

int allCores() { return std::max(1, int(std::thread::hardware_concurrency())); }

void onAllCores(int count, const std::function<void(int)> &work, int threads) {
    auto share = [&](int t) {
        for (int i = t; i < count; i += threads) work(i);
    };
    if (threads <= 1) return share(0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(share, t);
    for (std::thread &t : pool) t.join();
}

std::string times(int n, const std::string &keys) {
    std::string s;
    for (int i = 0; i < n; ++i) s += keys;
    return s;
}

std::string pixelZooms(int n) {
    using namespace keyBytes;
    return times(n, enter + space + space);
}

std::string fullHistory() { return pixelZooms(int(std::size(poss))); }

planeRect startView() {
    const planeRect now{pmin, qmin, pmax, qmax};
    setStartView();
    const planeRect start{pmin, qmin, pmax, qmax};
    pmin = now.pmin, qmin = now.qmin, pmax = now.pmax, qmax = now.qmax;
    return start;
}

void setView(const planeRect &view, int width, int height, int colours) {
    mx = int16_t(width - 1);
    my = int16_t(height - 1);
    mc = int16_t(colours - 1);
    setView(view);
}

void setView(const planeRect &view) {
    pmin = view.pmin;
    qmin = view.qmin;
    pmax = view.pmax;
    qmax = view.qmax;
    dp = planeStep(pmin, pmax, mx);
    dq = planeStep(qmin, qmax, my);
}

std::string joinedLines(const std::vector<std::string> &lines) {
    std::string all;
    for (const std::string &l : lines) all += l + "\n";
    return all;
}
