Hello @POINT,

your request has been carried out. Your line in the point segment
of @NODE_ADDRESS@ now reads:

@STRING

It goes out with the next point list.
