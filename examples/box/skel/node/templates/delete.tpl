Hello @POINT,

your line has been removed from the point segment of @NODE_ADDRESS@.
