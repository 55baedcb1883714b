#pragma once
// A side panel with a caption bar that collapses it to the bar and expands it
// again. Children go into Content().
#include <QWidget>

namespace lumaro {

class TFlipPanel : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool Expanded READ Expanded WRITE SetExpanded NOTIFY ExpandedChanged)
 public:
  // expandedHeight: the whole panel's height while expanded, caption bar included.
  TFlipPanel(const QString& caption, int expandedHeight, QWidget* parent = nullptr);

  QWidget* Content() const { return content_; }
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  bool Expanded() const { return expanded_; }
  void SetExpanded(bool expanded);
  int HeaderHeight() const;

 signals:
  void ExpandedChanged(bool expanded);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void ApplyHeight();

  QString caption_;
  int expandedHeight_;
  bool expanded_ = true;
  QWidget* content_;
};

}  // namespace lumaro
