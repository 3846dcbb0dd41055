// Field player positioning: forward or back by uniform number and the ball.
#pragma once

int movebehavior();
