import QtQuick 2.15

// How much of a tutorial group is done: a ring filled clockwise from the top, orange while
// filling and green once complete.
Canvas {
    id: circle

    property real fraction: 0
    property real lineWidth: 5

    width: 36
    height: 36
    onFractionChanged: requestPaint()
    onPaint: {
        var ctx = getContext("2d");
        ctx.reset();
        var r = Math.min(width, height) / 2 - lineWidth / 2;
        ctx.lineWidth = lineWidth;
        ctx.strokeStyle = "#444444";
        ctx.beginPath();
        ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI);
        ctx.stroke();
        var f = Math.max(0, Math.min(1, fraction));
        if (f <= 0)
            return;
        ctx.strokeStyle = f >= 1 ? "#358f23" : "#dc8416";
        ctx.beginPath();
        ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * f);
        ctx.stroke();
    }
}
