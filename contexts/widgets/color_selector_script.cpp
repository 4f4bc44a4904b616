// The colour dialog's browser script: RGB and HSV conversions, the
// saturation-value square and the hue bar on canvases, and the six number
// fields and the HTML colour field kept in step.
#include "contexts/widgets/color_selector.h"

namespace {

// Fields are read as whole numbers within their range (a field that holds
// no number counts as 0), so whatever the user types, the colour the forms
// post is "#" and six hex digits. Numbers are cut towards zero with
// Math.trunc: parseInt(String(x)) reads a tiny product such as 4.25e-7 as 4.
// A hue outside 0 to 360 is brought into it by whole turns, so no hue gives
// a negative component.
constexpr char kScript[] = R"js(
// colour selection dialog

function tqParse(x)
{
  var n = Number(x);
  return isFinite(n) ? Math.trunc(n) : 0;
}

function tqClamp(x, low, high)
{
  var n = Number(x);
  if (!isFinite(n) || n < low)
    return low;
  return n > high ? high : n;
}

function tqRGB2HSV(R, G, B)
{
  var r = R / 255, g = G / 255, b = B / 255;
  var MAX = Math.max(r, g, b), MIN = Math.min(r, g, b);
  var H = 0;
  if (MAX != MIN)
  {
    if (MAX == r)
      H = 60 * (0 + (g - b) / (MAX - MIN));
    else if (MAX == g)
      H = 60 * (2 + (b - r) / (MAX - MIN));
    else
      H = 60 * (4 + (r - g) / (MAX - MIN));
  }
  if (H < 0)
    H += 360;
  var S = MAX != 0 ? (MAX - MIN) / MAX : 0;
  var V = MAX;
  return [tqParse(H), tqParse(100 * S), tqParse(100 * V)];
}

function tqHSV2RGB(H, S, V)
{
  H = Number(H);
  if (!isFinite(H))
    H = 0;
  if (H > 360)
    H = H % 360;
  if (H < 0)
    H = H % 360 + 360;
  S = tqClamp(S, 0, 100) / 100;
  V = tqClamp(V, 0, 100) / 100;
  var hi = tqParse(H / 60);
  var f = H / 60 - hi;
  var p = V * (1 - S), q = V * (1 - S * f), t = V * (1 - S * (1 - f));
  var rgb;
  switch (hi)
  {
    case 1: rgb = [q, V, p]; break;
    case 2: rgb = [p, V, t]; break;
    case 3: rgb = [p, q, V]; break;
    case 4: rgb = [t, p, V]; break;
    case 5: rgb = [V, p, q]; break;
    default: rgb = [V, t, p]; break;
  }
  return [tqParse(255 * rgb[0]), tqParse(255 * rgb[1]), tqParse(255 * rgb[2])];
}

function tqNumber2DblHex(nbr, padding)
{
  if (padding === undefined)
    padding = 2;
  var text = Number(nbr).toString(16);
  while (text.length < padding)
    text = "0" + text;
  return text;
}

function tqRGB2HTMLhex(r, g, b)
{
  return tqNumber2DblHex(r) + tqNumber2DblHex(g) + tqNumber2DblHex(b);
}

function tqElement(id)
{
  return document.getElementById(id);
}

// A number field as a whole number from 0 to high.
function tqField(id, high)
{
  var element = tqElement(id);
  var n = element ? parseInt(String(element.value), 10) : 0;
  return tqParse(tqClamp(n, 0, high));
}

function tqSetField(id, value)
{
  var element = tqElement(id);
  if (element)
    element.value = String(value);
}

function tqRed() { return tqField("tq_ciR", 255); }
function tqGreen() { return tqField("tq_ciG", 255); }
function tqBlue() { return tqField("tq_ciB", 255); }
function tqHue() { return tqField("tq_ciH", 360); }
function tqSaturation() { return tqField("tq_ciS", 100); }
function tqValue() { return tqField("tq_ciV", 100); }

function tqCanvas(id)
{
  var canvas = tqElement(id);
  return canvas && canvas.getContext ? canvas.getContext("2d") : null;
}

function tqFillRGB(ctx, rgb, x, y, w, h)
{
  ctx.fillStyle = "rgba(" + rgb[0] + "," + rgb[1] + "," + rgb[2] + ",1 )";
  ctx.fillRect(x, y, w, h);
}

function FillRGBHTML()
{
  tqSetField("tq_ciHTML", "#" + tqRGB2HTMLhex(tqRed(), tqGreen(), tqBlue()));
}

function FillColorDialogHSV()
{
  var hsv = tqRGB2HSV(tqRed(), tqGreen(), tqBlue());
  tqSetField("tq_ciH", hsv[0]);
  tqSetField("tq_ciS", hsv[1]);
  tqSetField("tq_ciV", hsv[2]);
}

function FillColorDialogRGB()
{
  var rgb = tqHSV2RGB(tqHue(), tqSaturation(), tqValue());
  tqSetField("tq_ciR", rgb[0]);
  tqSetField("tq_ciG", rgb[1]);
  tqSetField("tq_ciB", rgb[2]);
  FillRGBHTML();
  PaintSelectedColor();
}

function PaintSelectedColor()
{
  var ctx = tqCanvas("myCanvas2tn");
  if (ctx)
    tqFillRGB(ctx, [tqRed(), tqGreen(), tqBlue()], 0, 0, 80, 20);
}

function FillOldColor()
{
  var ctx = tqCanvas("myCanvas2to");
  if (ctx)
    tqFillRGB(ctx, [tqRed(), tqGreen(), tqBlue()], 0, 0, 80, 20);
  PaintSelectedColor();
}

function tqPaintColorSquare(H)
{
  var ctx = tqCanvas("myCanvas0");
  if (!ctx)
    return;
  ctx.clearRect(0, 0, 202, 202);
  for (var j = 0; j <= 100; j++)
    for (var i = 0; i <= 100; i++)
      tqFillRGB(ctx, tqHSV2RGB(H, j, i), 2 * i, 200 - 2 * j, 2, 2);
}

function tqPaintColorSquareA()
{
  tqPaintColorSquare(tqHue());
}

function SmallColorBar()
{
  var ctx = tqCanvas("myCanvas1");
  if (!ctx)
    return;
  ctx.clearRect(0, 0, 20, 202);
  for (var j = 0; j <= 202; j++)
    tqFillRGB(ctx, tqHSV2RGB(360 * j / 202, 100, 100), 0, 202 - j, 20, 1);
}

function tqStrokeLine(ctx, colour, x0, y0, x1, y1)
{
  ctx.strokeStyle = colour;
  ctx.beginPath();
  ctx.moveTo(x0, y0);
  ctx.lineTo(x1, y1);
  ctx.stroke();
}

function tqsmallHLine()
{
  var ctx = tqCanvas("myCanvas1t");
  if (!ctx)
    return;
  ctx.clearRect(0, 0, 20, 202);
  var y = 202 - tqHue() / 360 * 202;
  tqStrokeLine(ctx, "#009900", 0, y, 20, y);
}

function tqSVCross()
{
  var ctx = tqCanvas("myCanvas0t");
  if (!ctx)
    return;
  ctx.clearRect(0, 0, 202, 202);
  var y = 202 - tqSaturation() / 100 * 202;
  var x = tqValue() / 100 * 202;
  tqStrokeLine(ctx, "#BBBBBB", 0, y, 202, y);
  tqStrokeLine(ctx, "#BBBBBB", x, 0, x, 202);
}

// Where a click fell on a canvas, from its top left corner, within 0 to 202.
function tqClickAt(event, canvas)
{
  var box = canvas.getBoundingClientRect();
  return [tqClamp(event.clientX - box.left, 0, 202), tqClamp(event.clientY - box.top, 0, 202)];
}

function tqHueClick(event, canvas)
{
  var y = tqClickAt(event, canvas)[1];
  var H = tqParse(360 * (202 - y) / 202);
  tqPaintColorSquare(H);
  tqSetField("tq_ciH", H);
  tqsmallHLine();
  tqSVCross();
  var rgb = tqHSV2RGB(H, tqSaturation(), tqValue());
  tqSetField("tq_ciR", rgb[0]);
  tqSetField("tq_ciG", rgb[1]);
  tqSetField("tq_ciB", rgb[2]);
  FillRGBHTML();
  PaintSelectedColor();
}

function tqSquareClick(event, canvas)
{
  var at = tqClickAt(event, canvas);
  tqSetField("tq_ciS", tqParse(100 * (202 - at[1]) / 202));
  tqSetField("tq_ciV", tqParse(100 * at[0] / 202));
  FillColorDialogRGB();
  tqSVCross();
  PaintSelectedColor();
}

function backInitColor()
{
  tqSetField("tq_ciR", tqField("tq_ciRinit", 255));
  tqSetField("tq_ciG", tqField("tq_ciGinit", 255));
  tqSetField("tq_ciB", tqField("tq_ciBinit", 255));
  FillOldColor();
  FillRGBHTML();
  FillColorDialogHSV();
  tqPaintColorSquareA();
  SmallColorBar();
  tqsmallHLine();
  tqSVCross();
  PaintSelectedColor();
}

function tqHideDialog()
{
  var dialog = tqElement("tqColorDialog");
  if (dialog)
    dialog.style.visibility = "hidden";
}

function BtnOk(theform)
{
  tqHideDialog();
  tqSetField("tq_ciCOk", tqElement("tq_ciHTML").value);
}

function BtnCancel(theform)
{
  backInitColor();
  tqHideDialog();
  tqSetField("tq_ciCCncl", tqElement("tq_ciHTML").value);
}

function tqColorDialogInitRGB(initR, initG, initB, whereX, whereY, theCallBack)
{
  var rgb = [initR, initG, initB];
  var fields = ["tq_ciR", "tq_ciG", "tq_ciB"];
  for (var k = 0; k < 3; k++)
  {
    var c = tqParse(tqClamp(rgb[k], 0, 255));
    tqSetField(fields[k], c);
    tqSetField(fields[k] + "init", c);
  }
  tqSetField("tq_ciCallback", theCallBack);
  FillOldColor();
  FillRGBHTML();
  FillColorDialogHSV();
  tqPaintColorSquareA();
  SmallColorBar();
  tqsmallHLine();
  tqSVCross();
  var body = document.body;
  if (whereY + 280 > body.clientHeight && whereY - 280 > 0)
    whereY = whereY - 280;
  if (whereX + 380 > body.clientWidth && whereX - 380 > 0)
    whereX = whereX - 380;
  var dialog = tqElement("tqColorDialog");
  if (dialog)
  {
    dialog.style.top = whereY + "px";
    dialog.style.left = whereX + "px";
    dialog.style.visibility = "visible";
  }
}
)js";

} // namespace

// The script works on whole numbers, so a trip through hue, saturation and value may not return
// the same colour: red 87, green 6, blue 234 gives hue 261, saturation 97 and value 91, and these
// convert back to 85, 6, 232. That is why backInitColor restores the red, green and blue fields
// from their "init" twins and derives the other three from them. A click on the hue bar at height
// 101 gives 360 * 101 / 202 = 180, which at full saturation and value becomes 0, 255, 255 and
// "#00ffff".
std::string TQColorSelectorScriptString(std::vector<std::string>) {
    // Each call builds a new string from the literal, up to its first zero byte, so the script
    // must hold none, nor the sequence that ends the raw literal. Order matters inside the script:
    // the painters and FillRGBHTML read the red, green and blue fields back from the page, so
    // these are set first. BtnOk and BtnCancel copy "tq_ciHTML" into the field they fill, so a
    // path that changes red, green or blue has to run FillRGBHTML afterwards.
    return kScript;
}
