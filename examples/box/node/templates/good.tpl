Hello @POINT,

your request has been carried out. Your line in the point segment
of 2:999/100 now reads:

@STRING

It goes out with the next point list.
