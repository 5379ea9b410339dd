Hello @POINT,

your line has been removed from the point segment of 2:999/100.
