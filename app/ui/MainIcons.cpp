/*
 * Draws the action icons with QPainter shapes on a grid 16 units wide and high, with y growing
 * downwards. ActionIcon checks the number and collects one pixmap per size from ActionGlyph, which
 * scales a painter so that the grid fills the pixmap and hands it to Glyph. Glyph picks the
 * drawing by icon number and leaves the arrows, turns, flips and lens to small helpers. They all
 * work on the same painter, and pen and brush mostly stay as the last step set them, so each
 * drawing sets its own before use.
 */
#include "app/ui/MainIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <cmath>

namespace lumaro {

namespace {

// Shared by several glyphs, so a change here recolours all of those together.
const QColor kInk(40, 60, 110);
const QColor kAccent(30, 130, 200);
const QColor kWarm(200, 90, 30);

// Fills a triangle with the painter's current pen and brush; callers switch the pen off first, or
// an outline would fatten it. Because y grows downwards, angle 0 points right, 90 down, 180 left
// and 270 up. The base lies size behind the tip and reaches 0.6 of size to either side: tip (11,
// 3), angle 0 and size 4.5 give base corners (6.5, 5.7) and (6.5, 0.3).
void ArrowHead(QPainter& p, QPointF tip, double angleDeg, double size) {
  const double a = angleDeg * M_PI / 180.0;
  const QPointF back(std::cos(a) * size, std::sin(a) * size);
  const QPointF side(-back.y() * 0.6, back.x() * 0.6);
  p.drawPolygon(QPolygonF({tip, tip - back + side, tip - back - side}));
}

// A three-quarter circle whose head, at the top, points the way of the turn.
void RotateGlyph(QPainter& p, bool clockwise) {
  p.setPen(QPen(kInk, 1.6, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  const QRectF r(3, 3, 10, 10);
  if (clockwise) {
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. From 0
    // a span of -270 degrees runs through the bottom and the left and ends at the top, (8, 3),
    // where the head sits; the other branch starts at nine o'clock and reaches the same point the
    // other way round.
    p.drawArc(r, 0, -270 * 16);
  } else {
    p.drawArc(r, 180 * 16, 270 * 16);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  if (clockwise) {
    ArrowHead(p, QPointF(11, 3), 0, 4.5);
  } else {
    ArrowHead(p, QPointF(5, 3), 180, 4.5);
  }
}

// Two triangles mirrored about a dashed axis.
void FlipGlyph(QPainter& p, bool horizontal) {
  // Saved because the turn below would otherwise stay on the painter for whatever is drawn next.
  p.save();
  if (!horizontal) {
    // Together these map (x, y) to (16 - y, x), a quarter turn that stays on the grid: the axis
    // from (8, 1) to (8, 15) becomes the level line from (15, 8) to (1, 8), and the filled
    // triangle ends up on top.
    p.translate(16, 0);
    p.rotate(90);
  }
  p.setPen(QPen(kInk, 1, Qt::DashLine));
  p.drawLine(QPointF(8, 1), QPointF(8, 15));
  p.setPen(QPen(kInk, 1));
  p.setBrush(kAccent);
  p.drawPolygon(QPolygonF({QPointF(6.5, 3), QPointF(6.5, 13), QPointF(1, 13)}));
  p.setBrush(Qt::white);
  p.drawPolygon(QPolygonF({QPointF(9.5, 3), QPointF(9.5, 13), QPointF(15, 13)}));
  p.restore();
}

void LensGlyph(QPainter& p) {
  p.setPen(QPen(kInk, 1.5));
  p.setBrush(QColor(200, 230, 255));
  p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
  // Drawn after the glass so that the handle covers the rim where they meet. The round cap adds
  // half the width, 1.5, so the end at 14.5 just reaches the grid's edge at 16.
  p.setPen(QPen(kWarm, 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
}

// The case numbers are the icon numbers callers use, so renumbering a case changes which picture
// an action shows. A number without a case draws nothing.
void Glyph(QPainter& p, int index) {
  p.setRenderHint(QPainter::Antialiasing);
  switch (index) {
    case 0:  // rotate left
      RotateGlyph(p, false);
      break;
    case 1:  // rotate right
      RotateGlyph(p, true);
      break;
    case 2:  // flip horizontally
      FlipGlyph(p, true);
      break;
    case 3:  // flip vertically
      FlipGlyph(p, false);
      break;
    case 4: {  // scale mode: a frame with arrows pulling its corners out
      p.setPen(QPen(kInk, 1));
      p.setBrush(QColor(230, 240, 250));
      p.drawRect(QRectF(4.5, 4.5, 7, 7));
      p.setPen(QPen(kAccent, 1.4));
      p.drawLine(QPointF(4, 4), QPointF(1.5, 1.5));
      p.drawLine(QPointF(12, 12), QPointF(14.5, 14.5));
      p.setPen(Qt::NoPen);
      p.setBrush(kAccent);
      ArrowHead(p, QPointF(1, 1), 225, 3.5);
      ArrowHead(p, QPointF(15, 15), 45, 3.5);
      break;
    }
    case 5: {  // spare: a plain picture frame
      p.setPen(QPen(kInk, 1));
      p.setBrush(QColor(220, 235, 250));
      p.drawRect(QRectF(1.5, 3.5, 13, 9));
      p.setBrush(QColor(80, 160, 80));
      p.drawPolygon(QPolygonF({QPointF(2, 12), QPointF(7, 7), QPointF(11, 12)}));
      break;
    }
    case 6:  // magnifier
      LensGlyph(p);
      break;
    case 7: {  // exit: an open door with an arrow leaving it
      p.setPen(QPen(kInk, 1));
      p.setBrush(QColor(170, 120, 70));
      p.drawRect(QRectF(1.5, 1.5, 7, 13));
      p.setPen(QPen(kWarm, 2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(6, 8), QPointF(12, 8));
      p.setPen(Qt::NoPen);
      p.setBrush(kWarm);
      // The head's base is at x = 11.5, so it overlaps the end of the shaft at 12 and no gap
      // shows.
      ArrowHead(p, QPointF(15.5, 8), 0, 4);
      break;
    }
    case 8: {  // about: "i" in a circle
      p.setPen(QPen(kInk, 1));
      p.setBrush(kAccent);
      p.drawEllipse(QRectF(1, 1, 14, 14));
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawEllipse(QRectF(7, 3.5, 2, 2));
      p.drawRect(QRectF(7, 6.5, 2, 6));
      break;
    }
    case 9: {  // invert: a half-dark disc
      p.setPen(QPen(kInk, 1));
      p.setBrush(Qt::white);
      p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
      p.setBrush(Qt::black);
      // Starts at twelve o'clock and sweeps 180 degrees counter-clockwise, which blackens the left
      // half over the white disc.
      p.drawPie(QRectF(1.5, 1.5, 13, 13), 90 * 16, 180 * 16);
      break;
    }
    case 10: {  // grey scale: four grey steps
      for (int i = 0; i < 4; ++i) {
        // Gives 40, 105, 170 and 235, dark to light; a fifth step would pass 255.
        const int g = 40 + i * 65;
        p.fillRect(QRectF(1 + i * 3.5, 2, 3.5, 12), QColor(g, g, g));
      }
      p.setPen(QPen(kInk, 1));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(0.5, 1.5, 15, 13));
      break;
    }
    case 11:  // previous image
    case 12: {  // next image
      p.setPen(QPen(kInk, 1));
      p.setBrush(QColor(60, 170, 80));
      // Mirrors the triangle about x = 8: the tip is at x = 13 for next and at x = 3 for previous.
      const double d = index == 11 ? -1 : 1;
      p.drawPolygon(QPolygonF({QPointF(8 - 5 * d, 2), QPointF(8 + 5 * d, 8), QPointF(8 - 5 * d, 14)}));
      break;
    }
    case 13: {  // equalize: bars of equal height next to uneven ones
      p.setPen(Qt::NoPen);
      const double heights[] = {4, 11, 7, 13, 10, 10, 10};
      for (int i = 0; i < 7; ++i) {
        p.setBrush(i < 4 ? QColor(150, 150, 150) : kAccent);
        // Subtracting the height from 15 stands all bars on one base line, since a rectangle is
        // placed by its top edge.
        p.drawRect(QRectF(1 + i * 2, 15 - heights[i], 1.6, heights[i]));
      }
      break;
    }
    case 14: {  // preferences: three sliders
      p.setPen(QPen(kInk, 1));
      for (int i = 0; i < 3; ++i) p.drawLine(QPointF(2, 3.5 + i * 4.5), QPointF(14, 3.5 + i * 4.5));
      p.setBrush(kWarm);
      const double knob[] = {5, 11, 7};
      // knob holds the centres: 5 gives a square from 3.5 to 6.5, and its top at 2 centres it on
      // the line at 3.5.
      for (int i = 0; i < 3; ++i) p.drawRect(QRectF(knob[i] - 1.5, 2 + i * 4.5, 3, 3));
      break;
    }
    case 15: {  // full screen: four corners pointing out
      p.setPen(QPen(kInk, 1.6));
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(QPolygonF({QPointF(2, 6), QPointF(2, 2), QPointF(6, 2)}));
      p.drawPolyline(QPolygonF({QPointF(10, 2), QPointF(14, 2), QPointF(14, 6)}));
      p.drawPolyline(QPolygonF({QPointF(14, 10), QPointF(14, 14), QPointF(10, 14)}));
      p.drawPolyline(QPolygonF({QPointF(6, 14), QPointF(2, 14), QPointF(2, 10)}));
      p.fillRect(QRectF(5, 5, 6, 6), QColor(200, 225, 250));
      break;
    }
    case 16: {  // save: a floppy disk
      p.setPen(QPen(kInk, 1));
      p.setBrush(kAccent);
      p.drawPolygon(QPolygonF({QPointF(1.5, 1.5), QPointF(12.5, 1.5), QPointF(14.5, 3.5), QPointF(14.5, 14.5),
                               QPointF(1.5, 14.5)}));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4, 1.5, 7, 5));
      p.drawRect(QRectF(3.5, 9, 9, 5.5));
      break;
    }
    case 17: {  // refresh: two chasing arrows
      p.setPen(QPen(QColor(60, 150, 70), 1.6));
      p.setBrush(Qt::NoBrush);
      p.drawArc(QRectF(2.5, 2.5, 11, 11), 20 * 16, 140 * 16);
      p.drawArc(QRectF(2.5, 2.5, 11, 11), 200 * 16, 140 * 16);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(60, 150, 70));
      // The heads sit at the right end of the upper arc, pointing down, and at the left end of the
      // lower arc, pointing up, so both arrows run clockwise.
      ArrowHead(p, QPointF(13.6, 10.5), 90, 3.5);
      ArrowHead(p, QPointF(2.4, 5.5), 270, 3.5);
      break;
    }
    case 18: {  // EXIF properties: a sheet with lines of text
      p.setPen(QPen(kInk, 1));
      p.setBrush(Qt::white);
      p.drawPolygon(QPolygonF({QPointF(2.5, 0.5), QPointF(10.5, 0.5), QPointF(13.5, 3.5), QPointF(13.5, 15.5),
                               QPointF(2.5, 15.5)}));
      p.setPen(QPen(kAccent, 1));
      for (int i = 0; i < 4; ++i) p.drawLine(QPointF(4.5, 5.5 + i * 2.5), QPointF(11.5, 5.5 + i * 2.5));
      break;
    }
    default:
      break;
  }
}

}  // namespace

// Does not check index: a number without a drawing gives a fully transparent pixmap, not a null
// one.
QPixmap ActionGlyph(int index, int side) {
  QPixmap pix(side, side);
  // A new QPixmap holds undefined pixels, and the glyphs leave parts of the grid unpainted.
  pix.fill(Qt::transparent);
  QPainter p(&pix);
  // Pen widths scale along with the shapes: at side 24 the factor is 1.5, so a line of width 1
  // becomes 1.5 pixels wide.
  p.scale(side / 16.0, side / 16.0);
  Glyph(p, index);
  return pix;
}

QIcon ActionIcon(int index) {
  // Without this check a wrong number would give an icon of blank pixmaps, which does not count as
  // null. A new case in Glyph stays unreachable from here until ActionIconCount is raised.
  if (index < 0 || index >= ActionIconCount) return {};
  QIcon icon;
  // The icon takes the drawing whose pixels match the device's; the doubled
  // sizes serve a screen of device pixel ratio 2.
  for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(ActionGlyph(index, size));
  return icon;
}

}  // namespace lumaro
