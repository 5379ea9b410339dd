Hello @POINT,

your request could not be carried out:

    @ERROR

The point string read from your message was:

@STRING

Send "help" in the subject of a message to RAVLEN for instructions.
