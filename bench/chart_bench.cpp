// CPU per drawn frame of the run and video loops' displays, offscreen, without a sensor: the
// tool's own drawing functions on the real panel file, from the new values to the painted
// pixels. Usage: chart_bench PANEL_FILE [FRAMES [CASE]]; CASE: only the cases whose name holds
// it. HIDE_CHARTS=1 hides the strip chart and the edge graph (what the displays alone cost),
// HIDE_STRIP=1 or HIDE_EDGES=1 one of them; SHOW_PAINTS=1 prints every widget painted.
#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

#include "KORVANTScopeV301/startup.h"
#include "com232/livedata.h"
#include "common/state.h"
#include "gui/display.h"
#include "gui/graphs.h"
#include "gui/loops.h"
#include "panel_ids.h"
#include "platform/timing.h"
#include "platform/ui.h"

namespace {

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Counts paint events anywhere in the application.
class PaintCounter : public QObject {
  public:
    int count = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++count;
            if (std::getenv("SHOW_PAINTS")) {
                auto* w = qobject_cast<QWidget*>(o);
                std::fprintf(stderr, "paint %s %s\n", o->metaObject()->className(),
                             w && w->parentWidget() && w->parentWidget()->parentWidget()
                                 ? qPrintable(w->parentWidget()->parentWidget()->objectName() +
                                              "/" + w->parentWidget()->objectName())
                                 : "");
            }
        }
        return false;
    }
};

PaintCounter counter;

// The event loop runs as it does between two frames of a loop: until the pending drawing is
// done and a frame period (40 ms, the run loop's pace) has passed.
void betweenFrames() {
    const double end = Timer() + 0.040;
    while (Timer() < end) ProcessSystemEventsUntil(end);
}

struct Result {
    double cpuMsPerFrame = 0;
    double paintsPerFrame = 0;
};

// Enough frames to fill the strip chart's history of 100 rows.
constexpr int kWarmUp = 110;

const char* only = nullptr; // measures only the cases whose name holds this text

Result measure(int frames, const std::function<void(int)>& frame) {
    for (int i = 0; i < kWarmUp; ++i) {
        frame(i);
        betweenFrames();
    }
    const int paints = counter.count;
    const double cpu0 = threadCpuSeconds();
    for (int i = 0; i < frames; ++i) {
        frame(i + kWarmUp);
        betweenFrames();
    }
    return {(threadCpuSeconds() - cpu0) * 1000.0 / frames,
            static_cast<double>(counter.count - paints) / frames};
}

void run(const char* name, int frames, const std::function<void(int)>& frame) {
    if (only && !std::strstr(name, only)) return;
    const Result r = measure(frames, frame);
    std::printf("%-40s %7.3f ms CPU per frame  %5.1f paint events per frame\n", name,
                r.cpuMsPerFrame, r.paintsPerFrame);
}

// A live frame of an object that moves: edges, measured value and size change every frame.
void liveFrame(int i, bool moving) {
    const double swing = moving ? 150.0 * std::sin(i * 0.07) : 0.0;
    Ledge = static_cast<std::uint16_t>(300 + swing);
    Redge = static_cast<std::uint16_t>(700 + swing);
    Mvalue = static_cast<std::uint16_t>((Ledge + Redge) / 2);
    umValue = static_cast<std::uint32_t>(Mvalue * 12);
    edcnt = 2;
    mvstart = Ledge;
    mvend = Redge;
    anaMax = std::max<std::uint16_t>(anaMax, Mvalue);
    anaMin = anaMin == 0 ? Mvalue : std::min<std::uint16_t>(anaMin, Mvalue);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: chart_bench PANEL_FILE [FRAMES [CASE]]\n");
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const char* panelFile = argv[1];
    const int frames = argc > 2 ? std::atoi(argv[2]) : 250;
    if (argc > 3) only = argv[3];
    if (!InitRuntime(argc, argv)) return 1;
    QCoreApplication::instance()->installEventFilter(&counter);

    RegisterCallbacks();
    pHandle = LoadPanel(0, panelFile, PANEL);
    pPara1 = LoadPanel(pHandle, panelFile, PARA1);
    pPara2 = LoadPanel(pHandle, panelFile, PARA2);
    pCalib = LoadPanel(pHandle, panelFile, CALIB);
    if (pHandle < 0 || pPara1 < 0 || pPara2 < 0 || pCalib < 0) {
        std::fprintf(stderr, "chart_bench: cannot load %s\n", panelFile);
        return 1;
    }
    InitVars();
    DisplayPanel(pHandle);
    DisplayPanel(pPara1);

    std::printf("drawing per frame, %d frames each (offscreen, no sensor)\n", frames);
    SetCtrlAttribute(pHandle, PANEL_GRAPHVideo, ATTR_VISIBLE, 0);
    SetCtrlAttribute(pHandle, PANEL_STRIPRaw, ATTR_VISIBLE, 1);
    if (std::getenv("HIDE_STRIP")) SetCtrlAttribute(pHandle, PANEL_STRIPRaw, ATTR_VISIBLE, 0);
    if (std::getenv("HIDE_EDGES")) SetCtrlAttribute(pHandle, PANEL_GRAPHEdges, ATTR_VISIBLE, 0);
    if (std::getenv("HIDE_CHARTS")) {
        SetCtrlAttribute(pHandle, PANEL_STRIPRaw, ATTR_VISIBLE, 0);
        SetCtrlAttribute(pHandle, PANEL_GRAPHEdges, ATTR_VISIBLE, 0);
    }
    for (bool moving : {false, true}) {
        run(moving ? "run loop, moving object" : "run loop, still object", frames, [moving](int i) {
            liveFrame(i, moving);
            PlotVIDEOBarGraph();
            PlotRAWGraphX8();
        });
    }

    SetCtrlAttribute(pHandle, PANEL_STRIPRaw, ATTR_VISIBLE, 0);
    SetCtrlAttribute(pHandle, PANEL_GRAPHVideo, ATTR_VISIBLE, 1);
    run("video loop pass, moving object", frames / 2, [](int i) {
        liveFrame(i, true);
        for (std::size_t k = 0; k < CURVE_LEN; ++k) {
            const double x = 4.0 * static_cast<double>(k);
            adcbuf[k] = static_cast<std::uint16_t>(x > Ledge && x < Redge ? 80 : 900);
        }
        PlotVIDEOBarGraph();
        PlotVIDEOCurve(adcbuf, thdArray, xArray);
    });
    CloseRuntime();
    return 0;
}
