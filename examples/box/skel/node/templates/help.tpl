Hello @POINT,

to change your line in the point segment of @NODE_ADDRESS@, send a netmail
message to RAVLEN at @NODE_ADDRESS@ with your password as its subject and
your new point list line anywhere in its text, for example:

Point,@POINT@,My_Station,Moscow,My_Name,7-095-555-0155,14400,XA,V32B

The line may continue on the next line of the text. To have your line
removed, write "-" and your password in the subject. To get this help,
write "help" in the subject or leave it empty.
