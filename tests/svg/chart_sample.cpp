// Writes the chart the browser test looks at: <dir>/chart.svg, a 640 by 480
// chart of 10 sin²(x π / 10) on the left and bottom axes, and <dir>/chart.json
// with where its inner area and the curve's peak fall, in pixels.
#include "svg/coordinate_system.h"

#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: svg_chart_sample <directory>\n";
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);

    TQCoordinateSystem chart(640, 480);
    TQFunctionPlot_SinSin plot(chart.Axis(4), chart.Axis(1));
    chart.AddDataset(&plot);
    chart.SetCaption("Browser check");
    chart.SetLabel("x", 4);
    chart.SetLabel("10 sin²", 1);
    std::ofstream svg(dir / "chart.svg", std::ios::binary | std::ios::trunc);
    svg << chart.SVG(TQSize{});

    // The axes hold the geometry of the rendering just made.
    double peakX = 5;
    double peakY = 10;
    chart.Axis(4)->Transform(peakX);
    chart.Axis(1)->Transform(peakY);
    double const scale = chart.width / chart.userWidth;
    std::ofstream json(dir / "chart.json", std::ios::trunc);
    json << "{\"width\": " << chart.width << ", \"height\": " << chart.height
         << ", \"left\": " << chart.innerOriginX * scale
         << ", \"top\": " << chart.innerOriginY * scale
         << ", \"right\": " << (chart.innerOriginX + chart.innerSize.width) * scale
         << ", \"bottom\": " << (chart.innerOriginY + chart.innerSize.height) * scale
         << ", \"peakX\": " << (chart.innerOriginX + peakX) * scale
         << ", \"peakY\": " << (chart.innerOriginY + peakY) * scale << "}\n";
    svg.close();
    json.close();
    if (!svg || !json) {
        std::cerr << "svg_chart_sample: cannot write into " << dir << "\n";
        return 1;
    }
    return 0;
}
