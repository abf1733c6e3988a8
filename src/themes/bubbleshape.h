#pragma once

#include "themes/theme.h"

#include <QPainterPath>
#include <QRectF>

#include <memory>

// The outline of a chat bubble for a rectangle. Each theme has one outline type; it draws
// one open subpath (the fill closes it) with the non-zero winding rule. Nothing scales with
// the rectangle: on a rectangle smaller than the corners the segments cross, and the
// winding rule fills whatever they enclose.
class BubbleShape
{
public:
    explicit BubbleShape(ChatBubbleDirection direction) : m_direction(direction) {}
    virtual ~BubbleShape() = default;

    [[nodiscard]] ChatBubbleDirection direction() const { return m_direction; }

    // The outline of this shape's direction in `rect`.
    [[nodiscard]] QPainterPath path(const QRectF& rect) const;

    // Add the outline of one side, for `rect`, to a path under construction.
    virtual void leftPath(QPainterPath& path, const QRectF& rect) const = 0;
    virtual void rightPath(QPainterPath& path, const QRectF& rect) const = 0;

protected:
    BubbleShape(const BubbleShape&) = default;
    BubbleShape& operator=(const BubbleShape&) = default;

private:
    ChatBubbleDirection m_direction;
};

// Tail at the lower corner of its side.
class WhatsAppShape final : public BubbleShape
{
public:
    using BubbleShape::BubbleShape;
    void leftPath(QPainterPath& path, const QRectF& rect) const override;
    void rightPath(QPainterPath& path, const QRectF& rect) const override;
};

// The plain rectangle on both sides: no bubble at all.
class ChatGPTShape final : public BubbleShape
{
public:
    using BubbleShape::BubbleShape;
    void leftPath(QPainterPath& path, const QRectF& rect) const override;
    void rightPath(QPainterPath& path, const QRectF& rect) const override;
};

// Tail at the lower corner, curling back to the bottom edge.
class IMessageShape final : public BubbleShape
{
public:
    using BubbleShape::BubbleShape;
    void leftPath(QPainterPath& path, const QRectF& rect) const override;
    void rightPath(QPainterPath& path, const QRectF& rect) const override;
};

// One square corner at the top of its side.
class ViberShape final : public BubbleShape
{
public:
    using BubbleShape::BubbleShape;
    void leftPath(QPainterPath& path, const QRectF& rect) const override;
    void rightPath(QPainterPath& path, const QRectF& rect) const override;
};

// A rounded rectangle, the same on both sides.
class SignalShape final : public BubbleShape
{
public:
    using BubbleShape::BubbleShape;
    void leftPath(QPainterPath& path, const QRectF& rect) const override;
    void rightPath(QPainterPath& path, const QRectF& rect) const override;
};

// A small hooked tail at the upper corner of its side.
class LineShape final : public BubbleShape
{
public:
    using BubbleShape::BubbleShape;
    void leftPath(QPainterPath& path, const QRectF& rect) const override;
    void rightPath(QPainterPath& path, const QRectF& rect) const override;
};

// A small hooked tail at the upper corner of its side.
class KakaoShape final : public BubbleShape
{
public:
    using BubbleShape::BubbleShape;
    void leftPath(QPainterPath& path, const QRectF& rect) const override;
    void rightPath(QPainterPath& path, const QRectF& rect) const override;
};

// A pointed tail whose tip lies 18 below the top, whatever the height.
class WechatShape final : public BubbleShape
{
public:
    using BubbleShape::BubbleShape;
    void leftPath(QPainterPath& path, const QRectF& rect) const override;
    void rightPath(QPainterPath& path, const QRectF& rect) const override;
};

// A rounded rectangle, the same on both sides.
class MessengerShape final : public BubbleShape
{
public:
    using BubbleShape::BubbleShape;
    void leftPath(QPainterPath& path, const QRectF& rect) const override;
    void rightPath(QPainterPath& path, const QRectF& rect) const override;
};

// A rounded rectangle, the same on both sides.
class ZaloShape final : public BubbleShape
{
public:
    using BubbleShape::BubbleShape;
    void leftPath(QPainterPath& path, const QRectF& rect) const override;
    void rightPath(QPainterPath& path, const QRectF& rect) const override;
};

// The outline type of `theme`, holding `direction`.
std::unique_ptr<BubbleShape> makeBubbleShape(Theme theme, ChatBubbleDirection direction);
